// Split jobs ("--part=K/N"): which entries of a level this part works on. See
// filter/part_share.h for the rules every part follows.
#include "engine/reader.h"
#include "filter/part_share.h"
#include "platform/path_style.h"

namespace tvc {

bool Reader::SplitJob() const {
  return engine_->info().partCount > 1;
}

std::string Reader::PartRelDir() const {
  // The source directory itself (its own name, when it is copied as a whole) is the root.
  if (srcPath_.size() <= partBase_) return std::string();
  return srcPath_.substr(partBase_);
}

std::string Reader::PartRelPath(const std::string& name) const {
  // The level that lists a source copied as a whole holds only that source: its name is the
  // root of the relative paths.
  if (srcPath_.size() < partBase_) return std::string();
  return PartRelDir() + name;
}

bool Reader::InThisPart(const std::string& name) const {
  if (!SplitJob()) return true;
  const Info& info = engine_->info();
  return InPart(JobPart{info.partIndex, info.partCount}, PartRelPath(name), platform::kPathSep);
}

bool Reader::OwnsDirName(const FileStat* d) const {
  return InThisPart(d->cFileName);
}

}  // namespace tvc
