#!/usr/bin/env python3
"""Writes the seed archives of the end_record fuzz target into corpus/end_record/.

Small ZIP files made with Python's zipfile (fixed dates, so the bytes never change), and a
few put together by hand: ZIP64 records, a self-extractor stub, a spanned piece, a damaged
end. Inputs the fuzzer found a fault with are kept beside them under names of their own.
"""
import io
import pathlib
import struct
import zipfile

HERE = pathlib.Path(__file__).resolve().parent / "corpus" / "end_record"
DATE = (1994, 6, 1, 12, 0, 0)


def archive(files, comment=b""):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as zip_file:
        for name, data in files:
            zip_file.writestr(zipfile.ZipInfo(name, DATE), data)
        zip_file.comment = comment
    return buffer.getvalue()


def split_end(data):
    """The archive before its end record, and the end record's fields."""
    position = data.rindex(b"PK\x05\x06")
    fields = struct.unpack("<4s4H2LH", data[position:position + 22])
    return data[:position], fields


def with_zip64(data):
    """The same archive with a ZIP64 end record and locator before a marker-filled record."""
    body, (_, _, _, on_disk, total, size, offset, _) = split_end(data)
    record_position = len(body)
    zip64 = struct.pack("<4sQ2H2L4Q", b"PK\x06\x06", 44, 45, 45, 0, 0, on_disk, total, size,
                        offset)
    locator = struct.pack("<4sLQL", b"PK\x06\x07", 0, record_position, 1)
    end = struct.pack("<4s4H2LH", b"PK\x05\x06", 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    return body + zip64 + locator + end


def main():
    HERE.mkdir(parents=True, exist_ok=True)
    one = archive([("README.TXT", b"hello\r\n")])
    seeds = {
        "empty.zip": archive([]),
        "one_file.zip": one,
        "two_files_comment.zip": archive([("A.TXT", b"a"), ("B/C.TXT", b"bc" * 20)],
                                         b"Archive comment\r\n"),
        "signature_in_comment.zip": archive([("A.TXT", b"a")], b"look: PK\x05\x06 here"),
        "self_extractor.zip": b"MZ" + b"\x00" * 62 + one,
        "zip64.zip": with_zip64(one),
        "spanned.zip": one[:-22 + 4] + struct.pack("<H", 1) + one[-22 + 6:],
        "damaged_offset.zip": one[:-6] + struct.pack("<L", 0x1000) + one[-2:],
    }
    for name, data in seeds.items():
        (HERE / name).write_bytes(data)


if __name__ == "__main__":
    main()
