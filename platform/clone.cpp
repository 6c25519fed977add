// Which volume pairs are worth a clone attempt. The list names file systems that implement
// whole-file cloning; anything else is never tried, so that a copy between two ext4 volumes
// pays nothing for the feature.
#include "platform/clone.h"

#include <array>
#include <string_view>

namespace tvc::platform {

bool MayCloneBetween(const VolumeInfo& src, const VolumeInfo& dst) {
  static constexpr std::array<std::string_view, 9> kCloning = {
      "btrfs", "xfs", "bcachefs", "ocfs2", "zfs", "nfs4", "nfs", "cifs", "smb3"};
  if (src.fsName.empty() || src.fsName != dst.fsName) return false;
  for (std::string_view fs : kCloning)
    if (src.fsName == fs) return true;
  return false;
}

}  // namespace tvc::platform
