// Appends resources to a linked program, as the last packaging step (strip drops them):
//   vokres append <program> TYPE:ID=file [TYPE:ID=file ...]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fsutil/regular_file.h"
#include "platform/resources/resources.h"

namespace {

bool ParseSpec(const std::string& spec, platform::ResourceBlob* blob, std::string* file) {
  size_t colon = spec.find(':');
  size_t eq = spec.find('=');
  if (colon == std::string::npos || eq == std::string::npos || eq < colon) return false;
  blob->type = spec.substr(0, colon);
  std::string id = spec.substr(colon + 1, eq - colon - 1);
  if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos || id.size() > 9) {
    return false;
  }
  blob->id = static_cast<uint32_t>(std::stoul(id));
  *file = spec.substr(eq + 1);
  return !blob->type.empty() && !file->empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != "append") {
    std::fprintf(stderr, "usage: vokres append <program> TYPE:ID=file ...\n");
    return 2;
  }
  std::vector<platform::ResourceBlob> blobs;
  for (int i = 3; i < argc; ++i) {
    platform::ResourceBlob blob;
    std::string file;
    if (!ParseSpec(argv[i], &blob, &file)) {
      std::fprintf(stderr, "vokres: bad resource \"%s\" (want TYPE:ID=file)\n", argv[i]);
      return 2;
    }
    if (!platform::ReadRegularFile(file, platform::kMaxResourceFileBytes, &blob.data)) {
      std::fprintf(stderr, "vokres: cannot read %s\n", file.c_str());
      return 1;
    }
    blobs.push_back(std::move(blob));
  }
  std::string error;
  if (!platform::AppendResources(argv[2], blobs, &error)) {
    std::fprintf(stderr, "vokres: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
