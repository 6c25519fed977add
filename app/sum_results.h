// "--sum_results FILE...": the result of a job split into parts ("--part=K/N"), from the JSON
// results the parts wrote ("--result_json="). The counters of the parts are added up, the
// statistics and the result line are built as one job's would be, and the worst status wins:
// the combination fails when a part failed, did not start or was cancelled, when a part is
// missing or given twice, when the files belong to different jobs, or when a file cannot be
// read or is not a result.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tvc {

struct SumResultsOutput {
  std::string text;      // for standard output: the parts, the combined result block
  std::string messages;  // for standard error: one line (CR LF) per problem
  int exitStatus = 0;    // 0, or -1 (255 as a process status)
};

// One result file: its name (for messages) and its content, or the reason it could not be read.
struct ResultInput {
  std::string name;
  std::string text;
  std::string readError;  // not empty: the file could not be read
};

// Combines the results. Pure: the texts are given, nothing is read or printed.
SumResultsOutput SumResults(const std::vector<ResultInput>& inputs);

// Reads the files and combines them.
SumResultsOutput SumResultFiles(const std::vector<std::string>& paths);

}  // namespace tvc
