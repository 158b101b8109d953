// QUILLMARK: replaces the archive comment of every ZIP archive in up to ten directories.
int main() { return 0; }
