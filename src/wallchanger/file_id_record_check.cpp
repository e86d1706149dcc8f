// Compiled against the Windows 8 declarations, in an object of its own that no program
// links: the hand-made record must match the system's, on every architecture built.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0602
#include "wallchanger/file_id_record.h"

#include <cstddef>

static_assert(kFileIdInfo == FileIdInfo);
static_assert(sizeof(FileIdRecord) == sizeof(FILE_ID_INFO));
static_assert(alignof(FileIdRecord) == alignof(FILE_ID_INFO));
static_assert(offsetof(FileIdRecord, volumeSerialNumber) == offsetof(FILE_ID_INFO, VolumeSerialNumber));
static_assert(sizeof(FileIdRecord::volumeSerialNumber) == sizeof(FILE_ID_INFO::VolumeSerialNumber));
static_assert(offsetof(FileIdRecord, fileId) == offsetof(FILE_ID_INFO, FileId));
static_assert(sizeof(FileIdRecord::fileId) == sizeof(FILE_ID_INFO::FileId));
