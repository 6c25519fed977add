// Japanese message texts (language 1041). Ids missing here fall back to English.
#include "support/res_str.h"

namespace tvc {

// Each entry pairs a message id with its text, written as UTF-8. Texts containing %s or %2d are
// format strings that the caller fills in. A changed text must keep the same conversions in the
// same order, or the arguments land in the wrong slot: IDS_NOT_RECOGNIZED and IDS_FINACT_UNKNOWN
// take two strings, and IDS_AUTO_EXEC_COUNT takes one integer printed at least two characters
// wide. Line breaks inside a text are written as \r\n. A text split over several literals, as in
// IDS_ILLEGAL_DATE or IDS_RUN_LIMIT_WAIT, is still one string, because adjacent literals join at
// compile time.
extern const ResEntry kResTableJa[] = {
    {IDS_NOT_RECOGNIZED, "%s は認識できません。\r\n%s"},
    {IDS_ILLEGAL_COMMAND, "不正なコマンド"},
    {IDS_JOB_NOT_FOUND, "指定されたジョブが見つかりません"},
    {IDS_LINKDEST_TOO_SMALL, "linkdest のハッシュテーブルが小さすぎます(<300000)"},
    {IDS_CANT_OPEN, "開けません: %s"},
    {IDS_OPTION_ERROR, "オプションエラー"},
    {IDS_NOT_ADMIN, "管理者ではないか、親ウィンドウの情報を読めませんでした"},
    {IDS_TOO_LONG_ARGS, "引数が長すぎます"},
    {IDS_ILLEGAL_PATH, "不正なパス %s"},
    {IDS_TOO_FEW_MANY_ARGS, "引数が少なすぎるか多すぎます"},

    {IDS_CANT_INITIALIZE, "初期化できません..."},
    {IDS_INI_DIRNAME, "--ini= オプションにディレクトリ名は指定できません。ファイル名のみです。"},
    {IDS_MSG_TITLE, "メッセージ"},
    {IDS_NOTICE, "コマンドライン用の高速なファイルコピー・同期・移動・削除・検証ツールです。"},

    {IDS_CANT_GET_FIELD, "コピー元またはコピー先の欄を取得できません"},
    {IDS_ERROR_TITLE, "エラー"},
    {IDS_ILLEGAL_DATE,
     "日付の形式が不正です。\r\nYYYYMMDD [HHMMSS] 例) 20090101\r\n-数値W|D|h|m|s     例) -52W, "
     "-1D"},
    {IDS_ILLEGAL_SIZE, "サイズの形式が不正です。\r\n 数値[K|M|G|T]  例) 100, 1K, 100M"},
    {IDS_SAME_HDD_WAIT,
     "実行中の別の tarvo が同じ物理 HDD を使用しています\r\n終了までお待ちください..."},
    {IDS_RUN_LIMIT_WAIT,
     "実行中の Tarvo プロセス数が上限に達しています。\r\n終了までお待ちください...\r\n\r\n"
     "(上限値は \"設定\" -> \"並列実行\" で変更できます)"},
    {IDS_WAITING_OTHER, "他の tarvo の終了を待っています..."},
    {IDS_CANCELLED, "---- 中止しました ----"},
    {IDS_INIT_ERROR, "初期化エラー"},
    {IDS_CANCEL_COPY_LOG, "CancelCopy (システム等により中断)"},
    {IDS_NOT_AVAILABLE, "コピーはまだ利用できません"},

    {IDS_MODE_NOEXIST_ONLY, "差分 (上書きなし)"},
    {IDS_MODE_DIFF, "差分 (サイズ・日付)"},
    {IDS_MODE_UPDATE, "差分 (新しい場合)"},
    {IDS_MODE_FORCE_COPY, "コピー (全上書き)"},
    {IDS_MODE_EXIST_DIFF, "既存のみ (サイズ・日付)"},
    {IDS_MODE_EXIST_UPDATE, "既存のみ (新しい場合)"},
    {IDS_MODE_SYNC, "同期 (サイズ・日付)"},
    {IDS_MODE_SYNC_UPDATE, "同期 (新しい場合)"},
    {IDS_MODE_MOVE_ATTR, "移動 (サイズ・日付)"},
    {IDS_MODE_MOVE, "移動 (全上書き)"},
    {IDS_MODE_MOVE_NOEXIST, "移動 (上書きなし)"},
    {IDS_MODE_DELETE, "全削除"},
    {IDS_MODE_VERIFY, "ベリファイ"},
    {IDS_MODE_VERIFY_READ, "TV ベリファイ情報表示"},
    {IDS_MODE_VERIFY_CHECK, "TV ベリファイ情報チェック"},
    {IDS_MODE_TEST, "テスト書き込み"},
    {IDS_MODE_ALL, "(全モード表示)"},
    {IDS_MODE_CUSTOM, "(カスタマイズ)"},

    {IDS_SAME_SRC_DST, "コピー元とコピー先が同じです。"},
    {IDS_MOVE_PARENT_TO_CHILD, "親ディレクトリを子ディレクトリへ移動することはできません"},

    {IDS_FINACT_NORMAL, "通常"},
    {IDS_FINACT_STANDBY, "スタンバイ"},
    {IDS_FINACT_HIBERNATE, "休止状態"},
    {IDS_FINACT_SHUTDOWN, "シャットダウン"},
    {IDS_ENTER_STANDBY, "スタンバイ状態に移行します。\r\n"},
    {IDS_ENTER_HIBERNATE, "休止状態に移行します。\r\n"},
    {IDS_SHUTTING_DOWN, "シャットダウンします\r\n"},
    {IDS_AUTO_EXEC_COUNT, "(%2d 秒後に自動実行します)"},
    {IDS_WAIT_OTHER_RUNNING, "(実行中の別の Tarvo を待っています...)"},
    {IDS_FINACT_UNKNOWN, "%s という名前の終了時処理はありません。\r\n終了時処理: %s (FALSE: なし)"},
};
// The entry count is computed at compile time as the array's byte size divided by the size of one
// entry, so adding or removing an entry needs no edit here. Both definitions are extern because a
// const object at namespace scope otherwise has internal linkage, and other files could not reach
// the table or its count.
extern const size_t kResTableJaSize = sizeof kResTableJa / sizeof kResTableJa[0];

}  // namespace tvc
