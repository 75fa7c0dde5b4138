#include "xlsx/xlsx_pack_level.h"

#include <dlfcn.h>

#include <minizip/zip.h>

namespace vorn {
namespace {

// -1: no scope, the caller's level stands.
thread_local int tLevel = -1;
thread_local unsigned long tChanges = 0;

using OpenEntry = int (*)(zipFile, const char*, const zip_fileinfo*, const void*, uInt, const void*, uInt,
                          const char*, int, int, int, int, int, int, const char*, uLong, uLong, uLong, int);

OpenEntry MinizipOpenEntry() {
  // Looked up once: the next definition after this program's own, that is minizip's.
  static const OpenEntry real = reinterpret_cast<OpenEntry>(::dlsym(RTLD_NEXT, "zipOpenNewFileInZip4_64"));
  return real;
}

}  // namespace

PackLevelScope::PackLevelScope(int level) : previous_(tLevel) {
  tLevel = level < 0 ? -1 : level > 9 ? 9 : level;
}

PackLevelScope::~PackLevelScope() { tLevel = previous_; }

unsigned long PackLevelChanges() { return tChanges; }

}  // namespace vorn

extern "C" int zipOpenNewFileInZip4_64(zipFile file, const char* filename, const zip_fileinfo* zipfi,
                                       const void* extrafield_local, uInt size_extrafield_local,
                                       const void* extrafield_global, uInt size_extrafield_global,
                                       const char* comment, int method, int level, int raw, int windowBits,
                                       int memLevel, int strategy, const char* password, uLong crcForCrypting,
                                       uLong versionMadeBy, uLong flagBase, int zip64) {
  const vorn::OpenEntry real = vorn::MinizipOpenEntry();
  // Without minizip's own function there is nothing to hand the entry to; minizip's own
  // failure code makes the packer report a failed save rather than crash.
  if (!real || real == &zipOpenNewFileInZip4_64) return ZIP_INTERNALERROR;
  // A raw entry arrives compressed already: its level is not ours to choose.
  if (vorn::tLevel >= 0 && method == Z_DEFLATED && !raw && level != vorn::tLevel) {
    level = vorn::tLevel;
    ++vorn::tChanges;
  }
  return real(file, filename, zipfi, extrafield_local, size_extrafield_local, extrafield_global,
              size_extrafield_global, comment, method, level, raw, windowBits, memLevel, strategy, password,
              crcForCrypting, versionMadeBy, flagBase, zip64);
}
