// Extent cloning: a copy that shares the source's blocks instead of holding its own, on the
// file systems that can do so (copy-on-write volumes: btrfs, xfs formatted with reflink,
// bcachefs, OpenZFS with block cloning, some network file systems). It moves no data, and the
// file system parts the blocks again when either file is written later.
#pragma once

#include "platform/file.h"
#include "platform/status.h"
#include "platform/volume.h"

namespace tvc::platform {

// Whether files of volume `src` may be cloned onto volume `dst`: both are of one file-system
// kind that is known to clone. Only a hint to try: CloneFileData may still refuse (two
// different btrfs file systems, an xfs formatted without reflink). Pure; any thread.
bool MayCloneBetween(const VolumeInfo& src, const VolumeInfo& dst);

// Makes `dst`, an empty file opened for writing, hold exactly the data of `src` (opened for
// reading) by sharing its blocks; holes stay holes, and dst's size becomes src's. Fails as
// Err::kNotSupported when the two files cannot share blocks (different file systems, a file
// system or a build without cloning, files the file system will not share between); dst is
// then unchanged. Any other failure (a full disk, an I/O error) is the system's error, and dst
// may then hold part of the data. Any thread, on distinct files.
Status CloneFileData(const File& dst, const File& src);

}  // namespace tvc::platform
