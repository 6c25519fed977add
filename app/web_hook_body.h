// The body of the web-hook request of a finish action: the job's log text, escaped for a JSON
// string and put into the user's template.
#pragma once

#include <string>
#include <string_view>

namespace tvc {

// The error text as the hook carries it: unchanged below 2000 bytes (and characters);
// otherwise its first 1980 bytes (cut at a character boundary) followed by
// "\ntoo many errors\n".
std::string HookErrorText(std::string_view errorText);

// The log text of a job for the hook: the log header, the error text (HookErrorText) and the
// result block, one after the other.
std::string HookLogText(std::string_view header, std::string_view errorText,
                        std::string_view result);

// `text` escaped for the inside of a JSON string: tab and line feed become \t and \n,
// carriage returns are dropped, '"', '/' and '\' get a backslash. Other control characters
// become \u00XX and bytes that are not valid UTF-8 (a Linux file name may hold any) become
// U+FFFD, because a receiver rejects a body that is not valid JSON in UTF-8.
std::string JsonEscape(std::string_view text);

// `tmpl` with every "$(body)" replaced by `body` and every "$(icon)" by `icon` (both already
// escaped). Other names of the form $(name), name being ASCII letters and '_', stay as
// written; the inserted texts are not searched again.
std::string ExpandHookTemplate(std::string_view tmpl, std::string_view body, std::string_view icon);

}  // namespace tvc
