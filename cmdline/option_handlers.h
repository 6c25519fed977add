// Handlers of the option rows (cmdline/option_table.cpp), one per option or group of options.
// Each writes the job form or the run options of the parse state and tells the parser loop
// how to go on. Internal to cmdline/.
#pragma once

#include <string_view>

#include "cmdline/parse_state.h"

namespace tvc::cmdline::opt {

// Each handler gets the value after "=" as v and the whole argument as arg, which refusal messages
// quote. It returns kNext to go on, kFail after reporting a refusal, kSkip to let later rows try,
// or st.End's step to stop with an outcome.
OptStep OnHelp(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnVersion(ParseState& st, std::string_view v, std::string_view arg);
// A non-empty value becomes the first path; the loop collects the rest.
OptStep OnDriveInfo(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnUpdOnly(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnCmd(ParseState& st, std::string_view v, std::string_view arg);
// Loads the stored job at this position, so later options override it. Its estimate switch counts
// as given only when form.jobTitle matches v.
OptStep OnJob(ParseState& st, std::string_view v, std::string_view arg);
// Takes at most six digits with a value of 1..1024; "2048" is refused.
OptStep OnBufSize(ParseState& st, std::string_view v, std::string_view arg);
// Empty or a true word gives mode 1, a false word gives 0, and any other value becomes the file
// name with mode 2.
OptStep OnFileLog(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnLogFile(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnLog(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnReparse(ParseState& st, std::string_view v, std::string_view arg);
// 0 or 1 is stored as is; 5 becomes mode 2 with limit 5; negatives are refused.
OptStep OnForceStart(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnSkipEmptyDir(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnErrorStop(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnEstimate(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnVerify(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnAutoSlow(ParseState& st, std::string_view v, std::string_view arg);
// Only "full" (11), "autoslow" (10), "suspend" (0) or one digit 1-9 are taken; "10" is refused.
OptStep OnSpeed(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnLowIo(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnWipeDel(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnAcl(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnStream(ParseState& st, std::string_view v, std::string_view arg);
// A number of 0 or 1 sets the mode, and 300000 or more sets the hash size and turns the mode on.
// Another number, such as 5000, is refused as too small; empty means on.
OptStep OnLinkDest(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnRecreate(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnReflink(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnVerifyInfo(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnSrcFileW(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnSrcFile(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnIgnored(ParseState& st, std::string_view v, std::string_view arg);
// Returns kSkip once autoClose is 2, so the argument falls through to later rows.
OptStep OnAutoClose(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnForceClose(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnNoExec(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnListing(ParseState& st, std::string_view v, std::string_view arg);
// Changes only bit 0 of finishNotify.
OptStep OnBalloon(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnDiskMode(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnInclude(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnExclude(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnFromDate(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnToDate(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnMinSize(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnMaxSize(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnNoConfirmDel(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnNoConfirmStop(ParseState& st, std::string_view v, std::string_view arg);
// "FALSE" in any case gives -1; an unknown title is refused, listing the known titles.
OptStep OnPostProc(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnDlsvt(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnTimeAllow(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnUpdated(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnSelfInfo(ParseState& st, std::string_view v, std::string_view arg);
// "--new=x" is refused as not recognized.
OptStep OnNew(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnTo(ParseState& st, std::string_view v, std::string_view arg);
// Only checks the value; the run mode was taken before the parse.
OptStep OnNoUi(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnIni(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnNoProgress(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnResultJson(ParseState& st, std::string_view v, std::string_view arg);
OptStep OnPart(ParseState& st, std::string_view v, std::string_view arg);
// A non-empty value is the first result file; the loop collects the rest.
OptStep OnSumResults(ParseState& st, std::string_view v, std::string_view arg);

}  // namespace tvc::cmdline::opt
