#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "base/files/file.h"
#include "base/files/file_path.h"

namespace base {

// File utilities over FilePath. None throws; each reports failure only through its result.
// Symbolic links are never followed into their targets by deletion, copy or move: a link is
// removed, copied or moved as a link.

// Paths this long or longer are refused by DeleteFile, CopyDirectory and Move.
constexpr size_t kMaxPathLength = 4096;

bool PathExists(const FilePath& path);
bool DirectoryExists(const FilePath& path);

// Creates the folder with every missing parent. A folder created meanwhile by someone else
// counts as success. `error` may be null.
bool CreateDirectoryAndGetError(const FilePath& full_path, File::Error* error);
bool CreateDirectory(const FilePath& full_path);

// A base name holding '*' or '?' deletes the matching entries of its folder. A missing path is
// success. A folder is deleted only when empty, or with its contents when `recursive`.
bool DeleteFile(const FilePath& path, bool recursive);

// Copies `from_path` to `to_path`; a folder with its tree when `recursive`. When `recursive` and
// `to_path` is an existing folder, the source folder itself is copied into it.
bool CopyDirectory(const FilePath& from_path, const FilePath& to_path, bool recursive);

// Renames, replacing the target; across file systems the source is copied then removed.
bool Move(const FilePath& from_path, const FilePath& to_path);

bool ReadFileToString(const FilePath& path, std::string* contents);
// Reads at most `max_size` bytes into `contents` (which may be null); false when the file is
// longer, with the first `max_size` bytes kept.
bool ReadFileToStringWithMaxSize(const FilePath& path, std::string* contents, size_t max_size);

// Creates or truncates the file and writes the bytes; the count written, or -1.
int WriteFile(const FilePath& filename, const char* data, int size);

// fopen with the stream closed on exec; null on failure.
FILE* OpenFile(const FilePath& filename, const char* mode);
// Null counts as success.
bool CloseFile(FILE* file);

// Follows symbolic links: the information is the target's.
bool GetFileInfo(const FilePath& file_path, File::Info* info);
bool GetFileSize(const FilePath& file_path, int64_t* file_size);

bool GetCurrentDirectory(FilePath* path);
// $TMPDIR when set, else "/tmp"; trailing separators stripped.
bool GetTempDir(FilePath* path);
// $HOME, else the user database's home folder, else the temporary folder, else "/".
FilePath GetHomeDir();

// The absolute, normalised form of the path ("." and ".." resolved by text, links not
// resolved; the path need not exist). Empty on failure.
FilePath MakeAbsoluteFilePath(const FilePath& input);

}  // namespace base
