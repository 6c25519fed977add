#include "drive/drive_id.h"

#include <gtest/gtest.h>

#include <set>

#include "drive/drive_map.h"

namespace tvc {
namespace {

// Disk ids carry the marker bit, never equal a group number and differ for different devices.
TEST(DiskNumberId, DistinctAndMarked) {
  std::set<uint32_t> seen;
  const uint32_t devices[][2] = {{8, 0},  {8, 16},        {259, 0}, {259, 4096}, {253, 0},
                                 {0, 40}, {0, 4096 + 40}, {7, 0},   {179, 0}};
  for (const auto& d : devices) {
    uint32_t id = DiskNumberId(d[0], d[1]);
    EXPECT_NE(id & kDiskIdFlag, 0u);
    EXPECT_TRUE(seen.insert(id).second) << d[0] << ":" << d[1];
  }
}

TEST(UncFromMountSource, Forms) {
  struct Case {
    const char* source;
    const char* unc;
  };
  const Case cases[] = {
      {"//srv/share", "//srv/share"},                // SMB keeps its form
      {"//srv/share/", "//srv/share"},               // trailing slash dropped
      {"srv:/export/data", "//srv/export/data"},     // NFS host:path
      {"user@host:/home/u", "//host/home/u"},        // sshfs with a user
      {"[fe80::1]:/export", "//[fe80::1]/export"},   // NFS over IPv6
      {"https://dav.example/x", "//dav.example/x"},  // WebDAV URL
      {"hostshare", "//hostshare"},                  // 9p tag without a server
      {"", ""},                                      // nothing to name
  };
  for (const Case& c : cases) EXPECT_EQ(UncFromMountSource(c.source), c.unc) << c.source;
}

TEST(ReduceUnc, ByMode) {
  struct Case {
    const char* unc;
    int mode;
    const char* out;
  };
  const Case cases[] = {
      {"//SRV/SHARE/SUB", 0, "//SRV/SHARE"},  // the share
      {"//SRV/SHARE", 0, "//SRV/SHARE"},
      {"//SRV/SHARE/SUB", 1, "//SRV"},  // the server
      {"//SRV", 1, "//SRV"},
      {"//SRV/SHARE", 2, "#COMMON#"},  // everything
  };
  for (const Case& c : cases) EXPECT_EQ(ReduceUnc(c.unc, c.mode), c.out) << c.unc << c.mode;
  EXPECT_EQ(UpperAscii("//srv/\xc3\xa4x"), "//SRV/\xc3\xa4X");  // non-ASCII bytes untouched
}

TEST(IsNetworkFs, Types) {
  for (const char* t : {"nfs", "nfs4", "cifs", "smb3", "9p", "fuse.sshfs", "ceph"})
    EXPECT_TRUE(IsNetworkFs(t)) << t;
  for (const char* t : {"ext4", "tmpfs", "overlay", "fuse", "fuseblk", "btrfs"})
    EXPECT_FALSE(IsNetworkFs(t)) << t;
}

// Legal and illegal driveMap texts, and what the legal ones mean.
TEST(DriveMap, Parse) {
  using Groups = std::vector<std::vector<std::string>>;
  struct Case {
    const char* text;
    bool legal;
    Groups groups;
  };
  const Case cases[] = {
      {"", true, {}},                                       // no groups
      {"/a|/b,/c", true, {{"/a", "/b"}, {"/c"}}},           // two groups
      {"/mnt/x/,/mnt//y", true, {{"/mnt/x"}, {"/mnt/y"}}},  // normalised
      {"/a\\,b|/c\\|d\\\\", true, {{"/a,b", "/c|d\\"}}},    // escapes
      {"/with space", true, {{"/with space"}}},             // spaces are path
      {"/a,,/b", false, {}},                                // empty group
      {",/a", false, {}},                                   // leading separator
      {"/a|", false, {}},                                   // empty mount point
      {"a|/b", false, {}},                                  // relative
      {"/a,/a/", false, {}},                                // listed twice
      {"/a\\", false, {}},                                  // dangling escape
  };
  for (const Case& c : cases) {
    Groups g;
    EXPECT_EQ(ParseDriveMap(c.text, &g), c.legal) << c.text;
    if (c.legal) {
      EXPECT_EQ(g, c.groups) << c.text;
    }
  }
  EXPECT_FALSE(IsValidDriveMap("/" + std::string(kMaxDriveMapLen, 'x')));  // too long
}

TEST(RaidMap, Parse) {
  struct Case {
    const char* text;
    bool legal;
    std::vector<std::string> points;
  };
  const Case cases[] = {
      {"", true, {}},          {"/r1,/r2|/r3", true, {"/r1", "/r2", "/r3"}},  // either separator
      {"/r1,/r1", false, {}},                                                 // repeated
      {"/r1,,/r2", false, {}},                                                // empty
      {"r1", false, {}},                                                      // relative
  };
  for (const Case& c : cases) {
    std::vector<std::string> p;
    EXPECT_EQ(ParseRaidMap(c.text, &p), c.legal) << c.text;
    if (c.legal) {
      EXPECT_EQ(p, c.points) << c.text;
    }
  }
  EXPECT_STREQ(kDriveMapIllegal, "Drive group format is illegal.");
  EXPECT_STREQ(kRaidMapIllegal, "RAID Drive group format is illegal.");
}

}  // namespace
}  // namespace tvc
