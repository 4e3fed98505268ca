// Appends resources to a linked program, as the last packaging step (strip drops them):
//   vokres append PROGRAM TYPE:ID=FILE [TYPE:ID=FILE ...]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/utf.h"
#include "platform/fsutil/regular_file.h"
#include "platform/resources/resources.h"

namespace {

constexpr char kUsage[] =
    "usage: vokres append PROGRAM TYPE:ID=FILE [TYPE:ID=FILE ...]\n"
    "Appends each FILE to PROGRAM as the resource TYPE:ID, replacing what an earlier run appended\n"
    "(the last packaging step: strip drops them).\n"
    "  append PROGRAM TYPE:ID=FILE  TYPE a name of 1 to 12 bytes, ID a whole number of at most 9\n"
    "                               digits, FILE a regular file\n"
    "  --help, -h                   this text\n"
    "Exit status: 0 when appended, 1 when a file cannot be read or the program written, 2 for a\n"
    "wrong command line.\n";

// Splits at the first colon and the first equals sign, so FILE may contain either character:
// ZIP:132=a=b.7z gives type ZIP, id 132 and file a=b.7z. The outputs may be partly filled when it
// returns false.
bool ParseSpec(const std::string& spec, platform::ResourceBlob* blob, std::string* file) {
  size_t colon = spec.find(':');
  size_t eq = spec.find('=');
  if (colon == std::string::npos || eq == std::string::npos || eq < colon) return false;
  blob->type = spec.substr(0, colon);
  std::string id = spec.substr(colon + 1, eq - colon - 1);
  // At most 9 digits means at most 999999999, which fits uint32_t and keeps stoul from throwing.
  // Leading zeros do not count, so 007 and 7 are the same id.
  if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos || id.size() > 9) {
    return false;
  }
  blob->id = static_cast<uint32_t>(std::stoul(id));
  *file = spec.substr(eq + 1);
  // The same type limits as in AppendResources, checked here so that a bad type is reported before
  // any file is read.
  return !blob->type.empty() && blob->type.size() <= platform::kResourceTypeSize && !file->empty();
}

using Parsed = common::ParsedCommandLine;

struct Arguments {
  std::string program;
  std::vector<std::pair<platform::ResourceBlob, std::string>> resources;  // each with its file
};

Parsed ParseArguments(int argc, char** argv, Arguments* arguments, std::string* error) {
  // A help flag anywhere wins, even after a wrong command or a bad spec.
  for (int i = 1; i < argc; ++i) {
    if (common::IsHelpFlag(argv[i])) return Parsed::kHelp;
  }
  if (argc < 2 || std::string(argv[1]) != "append") {
    *error = argc < 2 ? "append PROGRAM TYPE:ID=FILE is needed"
                      : "unknown command \"" + common::EscapedBytes(argv[1]) + "\"";
    return Parsed::kWrong;
  }
  if (argc < 3 || !*argv[2]) {
    *error = "append needs the PROGRAM to append to";
    return Parsed::kWrong;
  }
  arguments->program = argv[2];
  for (int i = 3; i < argc; ++i) {
    platform::ResourceBlob blob;
    std::string file;
    if (!ParseSpec(argv[i], &blob, &file)) {
      *error = "bad resource \"" + common::EscapedBytes(argv[i]) + "\" (want TYPE:ID=FILE)";
      return Parsed::kWrong;
    }
    // The blob's data is still empty here; main fills it from the paired file.
    arguments->resources.emplace_back(std::move(blob), std::move(file));
  }
  return Parsed::kRun;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  std::string error;
  const Parsed parsed = ParseArguments(argc, argv, &arguments, &error);
  const int status = common::AnswerCommandLine(parsed, "vokres", kUsage, error);
  // A negative status means there is work to do; any other value is the exit code.
  if (status >= 0) return status;
  std::vector<platform::ResourceBlob> blobs;
  // Every FILE is read before the program is touched, so one unreadable file leaves PROGRAM as it
  // was.
  for (auto& [blob, file] : arguments.resources) {
    if (!platform::ReadRegularFile(file, platform::kMaxResourceFileBytes, &blob.data)) {
      std::fprintf(stderr, "vokres: cannot read %s\n", common::EscapedBytes(file).c_str());
      return 1;
    }
    blobs.push_back(std::move(blob));
  }
  // The messages from AppendResources already carry escaped names, so error is printed as it is.
  if (!platform::AppendResources(arguments.program, blobs, &error)) {
    std::fprintf(stderr, "vokres: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
