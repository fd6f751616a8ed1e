// Memory mappings of whole files: the system side of QmFileMapping and QmFileView.
// A file is opened by descriptor, a "mapping" is a second descriptor on the same open file whose
// size is fixed when it is made, and views are MAP_SHARED regions of it, so every process that maps
// the same file sees the same pages. Failures return the failure value with the last error set,
// for the system text. The caller owns every descriptor and region it gets here.
#pragma once

#include <cstddef>

#include "foundation/QmTypes.h"

// Offsets of views are rounded down to this (a multiple of every page size we run on).
constexpr QmUInt PLATFORM_MAPPING_GRANULARITY = 65536;

QmUInt PlatformMappingGranularity();

// Opens name for a mapping: read-only unless bWrite; bCreate makes it when missing; bTruncate
// empties it. Writes go through to the disk. Returns the descriptor, -1 on failure.
int PlatformMappingOpenFile(const char* name, bool bWrite, bool bCreate, bool bTruncate);

// The file's length in bytes; false on failure.
bool PlatformMappingFileLength(int fd, QmUInt64& length);

// Sets the file's length; new bytes read as zeros. false on failure.
bool PlatformMappingSetFileLength(int fd, QmInt64 length);

// A new descriptor on the same open file; -1 on failure.
int PlatformMappingDuplicate(int fd);

// Closes a descriptor; false on failure (the descriptor is gone either way).
bool PlatformMappingClose(int fd);

// Maps length bytes from offset (a multiple of the granularity). A range that does not lie inside
// limit bytes is refused with EINVAL, since touching pages past the end of a file kills the process.
void* PlatformMappingMap(int fd, QmUInt64 offset, std::size_t length, bool bReadOnly,
                         QmUInt64 limit);

// As PlatformMappingMap, with room bytes of address space more after the length, so that the file
// can grow into them without a new mapping. Only the length is checked against limit: the room's
// pages lie past the end of the file until it grows, and must not be touched before.
void* PlatformMappingMapWithRoom(int fd, QmUInt64 offset, std::size_t length, std::size_t room,
                                 bool bReadOnly, QmUInt64 limit);

bool PlatformMappingUnmap(void* address, std::size_t length);

// Writes the changed pages of a region to the file and waits for them.
bool PlatformMappingFlush(void* address, std::size_t length);
