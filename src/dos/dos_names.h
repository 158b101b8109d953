// The rules that give host entries their DOS names: 8.3 validity, the stable short alias
// of a host name that is not a DOS name, name lookup and wildcard patterns. Pure functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/directory_names.h"

namespace quillmark::platform {

/// Whether a byte may stand in a DOS name: A-Z, 0-9 and ! # $ % & ' ( ) - @ ^ _ ` { } ~.
/// Lower-case letters, blanks, bytes from 80h (host names are UTF-8) and the rest are not.
bool is_legal_name_character(unsigned char character);

/// Whether `name` is a valid upper-case 8.3 name: 1 to 8 legal characters, then optionally
/// "." and 1 to 3 legal characters.
bool is_valid_short_name(std::string_view name);

/// Whether `upper`, a host name in upper case, may be its entry's own DOS name: a valid
/// 8.3 name that names no DOS device. A typed CON.ZIP reaches the console, as on DOS, so a
/// host file of that name is given an alias like any other name that DOS cannot reach.
bool may_be_own_dos_name(std::string_view upper);

/// The first alias of a host name: "~" and 7 characters (0-9, A-Z) of the name's 64-bit
/// FNV-1a hash, then "." and up to 3 characters of the last extension, in which letters are
/// upper-cased, blanks and dots left out and other illegal characters become "_" (a UTF-8
/// sequence one "_"). Depends on nothing but the host name.
std::string short_alias(std::string_view host_name);

/// A DOS name held in place, without a text of its own: "NAME.EXT" is at most 12 characters.
struct ShortName {
  std::array<char, 12> characters{};
  std::uint8_t length = 0;

  /// `name` when it fits, else its first 12 characters.
  static ShortName of(std::string_view name);
  std::string_view view() const { return {characters.data(), length}; }
  friend bool operator==(const ShortName& left, const ShortName& right) {
    return left.view() == right.view();
  }
};

/// The entries of `host_names` by number, in byte order of their host names.
std::vector<std::uint32_t> byte_order_of(const DirectoryNames& host_names);

/// The DOS names of a directory's host entries, in the order given, every one different:
/// a name's own upper-case form when may_be_own_dos_name allows it and no entry sorting before
/// it (bytewise) has as its own; otherwise its first alias, or, when an entry sorting before
/// it or an own name has that, the alias of the next hash value that is free. A name stays
/// as it is while the directory's other entries do.
std::vector<std::string> dos_names_for(const DirectoryNames& host_names);

/// dos_names_for with each name held in place, for `byte_order` as byte_order_of gives it:
/// a directory of thousands of entries needs no text per name, nor a set of them.
std::vector<ShortName> short_names_for(const DirectoryNames& host_names,
                                       std::span<const std::uint32_t> byte_order);

/// The entry that a path component typed by a user names, by index: the one entry whose
/// DOS name it is (ignoring case), or else the one entry whose host name it equals ignoring
/// case. Nothing when no entry or more than one entry fits (two host names equal ignoring
/// case, typed as neither's DOS name): a lookup never guesses.
std::optional<std::size_t> find_entry(const DirectoryNames& host_names,
                                      std::span<const std::string> dos_names,
                                      std::string_view component);

/// The DOS name of one host entry among its directory's entries, as dos_names_for gives
/// it, without working out the names of all the others.
std::string dos_name_among(const DirectoryNames& host_names, std::string_view host_name);

/// find_entry without the DOS names of every entry worked out first: the same answer,
/// found from the host names alone.
std::optional<std::size_t> find_entry_by_host_names(const DirectoryNames& host_names,
                                                    std::string_view component);

/// The host entry of a directory that stands for `wanted`, as a program's name is looked
/// for on the host: the one spelled exactly so, or else the only one equal to it ignoring
/// case. Nothing when none or several fit.
std::optional<std::string> matching_host_name(const DirectoryNames& host_names,
                                              std::string_view wanted);

/// Whether a name holds the wildcards "*" or "?".
bool has_wildcards(std::string_view name);

/// DOS wildcard matching of a DOS name against a pattern, field by field as DOS does it:
/// "*" fills the rest of its field (base or extension) with "?", "?" matches any character
/// and the blank padding, so "*.ZIP" matches extension ZIP, "*.*" everything and "*" or
/// "*." only names without an extension. Case does not matter. "." and ".." match "*.*".
bool matches_pattern(std::string_view dos_name, std::string_view pattern);

/// The name a file created under the typed component gets: upper case, base cut to 8 and
/// extension to 3 characters. Nothing when it holds a character that a DOS name may not.
std::optional<std::string> short_name_for_new_file(std::string_view component);

/// The DOS devices that a last path component can name, with or without a colon and an
/// extension ("NUL", "nul:", "NUL.TXT").
enum class DosDevice : std::uint8_t { none, null, console, unsupported };

/// The device that a path component names, or `DosDevice::none`: NUL, CON, AUX, PRN,
/// COM1-COM4 and LPT1-LPT3 in any case, whatever extension follows, as DOS has them. AUX,
/// PRN, COMn and LPTn are named devices that this host does not have.
DosDevice device_named(std::string_view component);

}  // namespace quillmark::platform
