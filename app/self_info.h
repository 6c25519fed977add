// Texts about the program itself: the banner of a run without arguments, the version line and
// the build information of "--selfinfo".
#pragma once

#include <string>

namespace tvc {

// "tvc ver5.7.8\n"
std::string VersionLine();
// Banner and usage text (CR LF line ends).
std::string BannerText();
// Build information: version, notice, build date and time, the XXH3 code path and the
// compiler.
std::string SelfInfoText();
// Which XXH3 implementation serves this process, as far as it can be known here (see the
// definition).
std::string Xxh3CodePath();

}  // namespace tvc
