// Combining the JSON results of a split job's parts: counters added up, the statistics built
// as one job's, and every way a set of results can be incomplete or wrong refused.
#include "app/sum_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/result_json.h"
#include "engine/info.h"

namespace tvc {
namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The result part K of N would write: `files` files of `bytes` bytes each copied.
ResultInput PartResult(int k, int n, int64_t files, int64_t bytes, int exitStatus = 0) {
  ResultJsonFields f;
  f.command = "diff";
  f.mode = MODE_COPY;
  f.commandText = "Diff (Size/Date)";
  f.started = true;
  f.exitStatus = exitStatus;
  f.partIndex = k;
  f.partCount = n;
  f.startTime = 133000000000000000 + k * 10000000LL;
  f.endTime = f.startTime + 20000000;  // two seconds each
  f.info.tickCount = f.info.execTickCount = 2000;
  f.info.total.readFiles = f.info.total.writeFiles = files;
  f.info.total.readTrans = f.info.total.writeTrans = files * bytes;
  f.info.total.readDirs = k;
  f.info.total.writeDirs = 1;
  if (exitStatus != 0) {
    f.info.total.wErrFiles = f.info.total.errFiles = 2;
    f.errorText = "WriteFile(No space left on device28) : /dst/x\r\n";
  }
  return ResultInput{"part" + std::to_string(k) + ".json", BuildResultJson(f), ""};
}

TEST(SumResults, AddsUpTheCountersOfEveryPart) {
  SumResultsOutput out = SumResults({PartResult(2, 3, 20, 1 << 20), PartResult(1, 3, 10, 1 << 20),
                                     PartResult(3, 3, 30, 1 << 20)});
  EXPECT_EQ(out.exitStatus, 0) << out.messages;
  EXPECT_TRUE(out.messages.empty()) << out.messages;
  EXPECT_TRUE(Has(out.text, "Combined result of 3 results of 3 parts (Diff (Size/Date))"))
      << out.text;
  // Listed in part order, whatever the order of the files.
  EXPECT_LT(out.text.find("part 1/3  part1.json  No Errors"),
            out.text.find("part 2/3  part2.json  No Errors"));
  EXPECT_TRUE(Has(out.text, "TotalRead  = 60 MiB\r\nTotalWrite = 60 MiB\r\nTotalFiles = 60 (3)"))
      << out.text;
  // The three parts ran from the first start to the last end: 4 seconds for 60 MiB.
  EXPECT_TRUE(Has(out.text, "TotalTime  = 4.0 sec")) << out.text;
  EXPECT_TRUE(Has(out.text, " No Errors\r\n")) << out.text;
  EXPECT_TRUE(Has(out.text, "Result : (ErrFiles : 0 / ErrDirs : 0) at ")) << out.text;
}

TEST(SumResults, AFailedPartFailsTheWhole) {
  SumResultsOutput out =
      SumResults({PartResult(1, 2, 10, 100), PartResult(2, 2, 10, 100, /*exitStatus=*/255)});
  EXPECT_EQ(out.exitStatus, -1);
  EXPECT_TRUE(Has(out.messages, "part 2/2 (part2.json) did not succeed")) << out.messages;
  EXPECT_TRUE(Has(out.text, "part 2/2  part2.json  failed (ErrFiles : 2 / ErrDirs : 0)"))
      << out.text;
  EXPECT_TRUE(Has(out.text, "Result : (ErrFiles : 2 / ErrDirs : 0)")) << out.text;
  EXPECT_FALSE(Has(out.text, " No Errors\r\n\r\n")) << out.text;
}

// Sets of results that are not one whole job, and files that are not results.
TEST(SumResults, RefusesIncompleteOrForeignSets) {
  ResultInput otherSplit = PartResult(2, 4, 1, 1);
  ResultInput otherJob = PartResult(2, 2, 1, 1);
  otherJob.text.replace(otherJob.text.find("\"diff\""), 6, "\"sync\"");
  ResultInput cancelled = PartResult(2, 2, 1, 1);
  cancelled.text.replace(cancelled.text.find("\"cancelled\": false"), 18, "\"cancelled\": true");
  ResultInput noCounters{"short.json", "{\"program\": \"tvc\", \"exitStatus\": 0}", ""};
  ResultInput badPart = PartResult(2, 2, 1, 1);
  badPart.text.replace(badPart.text.find("\"index\": 2"), 10, "\"index\": 5");
  struct Case {
    std::vector<ResultInput> inputs;
    const char* says;
  } cases[] = {
      {{PartResult(1, 3, 1, 1), PartResult(3, 3, 1, 1)}, "part 2/3 is missing"},
      {{PartResult(1, 2, 1, 1), PartResult(1, 2, 1, 1), PartResult(2, 2, 1, 1)},
       "part 1/2 is given twice (part1.json and part1.json)"},
      {{PartResult(1, 2, 1, 1), otherSplit}, "the results are of different splits"},
      {{PartResult(1, 2, 1, 1), otherJob}, "the results are of different jobs"},
      {{PartResult(1, 2, 1, 1), cancelled}, "part 2/2 (part2.json) did not succeed"},
      {{PartResult(1, 2, 1, 1), {"x.json", "[1, 2", ""}}, "x.json is not JSON"},
      {{PartResult(1, 2, 1, 1), {"y.json", "{\"program\": \"cp\"}", ""}},
       "y.json is not a result of tvc --result_json"},
      {{PartResult(1, 2, 1, 1), noCounters}, "short.json is a result without its status"},
      {{PartResult(1, 2, 1, 1), badPart}, "is a result whose part is not K/N"},
      {{PartResult(1, 2, 1, 1), {"gone.json", "", "No such file or directory2"}},
       "Can't read the result gone.json (No such file or directory2)"},
      {{}, "--sum_results: name the --result_json files of the parts"},
  };
  for (const Case& c : cases) {
    SumResultsOutput out = SumResults(c.inputs);
    EXPECT_EQ(out.exitStatus, -1) << c.says;
    EXPECT_TRUE(Has(out.messages, c.says)) << c.says << " not in: " << out.messages;
  }
}

// A sync's combined result starts with what the parts removed together.
TEST(SumResults, SyncSaysWhatThePartsRemoved) {
  std::vector<ResultInput> parts;
  for (int k = 1; k <= 2; ++k) {
    ResultJsonFields f;
    f.command = "sync";
    f.mode = MODE_SYNC;
    f.started = true;
    f.partIndex = k;
    f.partCount = 2;
    f.info.total.deleteFiles = 3 * k;
    f.info.total.deleteDirs = k - 1;
    f.info.total.deleteTrans = 1000;
    parts.push_back({"s" + std::to_string(k), BuildResultJson(f), ""});
  }
  SumResultsOutput out = SumResults(parts);
  EXPECT_EQ(out.exitStatus, 0) << out.messages;
  EXPECT_TRUE(Has(out.text,
                  "Removed from the destination (not in the source): 9 files and 1 directory, "
                  "2,000 bytes."))
      << out.text;
}

}  // namespace
}  // namespace tvc
