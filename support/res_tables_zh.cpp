// Simplified Chinese message texts (language 2052). Ids missing here fall back to English.
#include "support/res_str.h"

namespace tvc {

// Entries follow the same ids and grouping as the Japanese table. Any %s or %2d must stay in the
// same number and order when a text is reworded, because the caller supplies the arguments by
// position. Some texts here place %s differently within the sentence (IDS_NOT_RECOGNIZED,
// IDS_FINACT_UNKNOWN), which is fine as long as the order of the conversions is unchanged. Quotes
// inside a text are escaped as \", and line breaks are written as \r\n.
extern const ResEntry kResTableZh[] = {
    {IDS_NOT_RECOGNIZED, "无法识别 %s。\r\n%s"},
    {IDS_ILLEGAL_COMMAND, "非法命令"},
    {IDS_JOB_NOT_FOUND, "找不到指定的作业"},
    {IDS_LINKDEST_TOO_SMALL, "linkdest 的哈希表太小(<300000)"},
    {IDS_CANT_OPEN, "无法打开: %s"},
    {IDS_OPTION_ERROR, "选项错误"},
    {IDS_NOT_ADMIN, "不是管理员，或无法读取父窗口信息"},
    {IDS_TOO_LONG_ARGS, "参数过长"},
    {IDS_ILLEGAL_PATH, "非法路径 %s"},
    {IDS_TOO_FEW_MANY_ARGS, "参数过少或过多"},

    {IDS_CANT_INITIALIZE, "无法初始化..."},
    {IDS_INI_DIRNAME, "--ini= 选项不能包含目录名，只能指定文件名。"},
    {IDS_MSG_TITLE, "消息"},
    {IDS_NOTICE, "用于命令行的高速文件复制、同步、移动、删除和校验工具。"},

    {IDS_CANT_GET_FIELD, "无法获取源或目标字段"},
    {IDS_ERROR_TITLE, "错误"},
    {IDS_ILLEGAL_DATE,
     "日期格式非法。\r\nYYYYMMDD [HHMMSS] 例) 20090101\r\n-数字W|D|h|m|s     例) -52W, -1D"},
    {IDS_ILLEGAL_SIZE, "大小格式非法。\r\n 数字[K|M|G|T]  例) 100, 1K, 100M"},
    {IDS_SAME_HDD_WAIT, "另一个正在运行的 tarvo 使用同一块物理硬盘\r\n请等待其结束..."},
    {IDS_RUN_LIMIT_WAIT,
     "正在运行的 Tarvo 进程数已达上限。\r\n请等待其结束...\r\n\r\n"
     "(上限值可在 \"设置\" -> \"并行运行\" 中更改)"},
    {IDS_WAITING_OTHER, "正在等待其他 tarvo..."},
    {IDS_CANCELLED, "---- 已取消 ----"},
    {IDS_INIT_ERROR, "初始化错误"},
    {IDS_CANCEL_COPY_LOG, "CancelCopy (被系统等中止)"},
    {IDS_NOT_AVAILABLE, "复制功能尚不可用"},

    {IDS_MODE_NOEXIST_ONLY, "差异 (不覆盖)"},
    {IDS_MODE_DIFF, "差异 (大小/日期)"},
    {IDS_MODE_UPDATE, "差异 (较新)"},
    {IDS_MODE_FORCE_COPY, "复制 (覆盖)"},
    {IDS_MODE_EXIST_DIFF, "仅已存在 (大小/日期)"},
    {IDS_MODE_EXIST_UPDATE, "仅已存在 (较新)"},
    {IDS_MODE_SYNC, "同步 (大小/日期)"},
    {IDS_MODE_SYNC_UPDATE, "同步 (较新)"},
    {IDS_MODE_MOVE_ATTR, "移动 (大小/日期)"},
    {IDS_MODE_MOVE, "移动 (覆盖)"},
    {IDS_MODE_MOVE_NOEXIST, "移动 (不覆盖)"},
    {IDS_MODE_DELETE, "全部删除"},
    {IDS_MODE_VERIFY, "校验"},
    {IDS_MODE_VERIFY_READ, "TV 校验信息显示"},
    {IDS_MODE_VERIFY_CHECK, "TV 校验信息检查"},
    {IDS_MODE_TEST, "测试写入"},
    {IDS_MODE_ALL, "(显示所有模式)"},
    {IDS_MODE_CUSTOM, "(自定义)"},

    {IDS_SAME_SRC_DST, "源和目标目录相同。"},
    {IDS_MOVE_PARENT_TO_CHILD, "不能将父目录移动到子目录"},

    {IDS_FINACT_NORMAL, "普通"},
    {IDS_FINACT_STANDBY, "待机"},
    {IDS_FINACT_HIBERNATE, "休眠"},
    {IDS_FINACT_SHUTDOWN, "关机"},
    {IDS_ENTER_STANDBY, "正在进入待机模式。\r\n"},
    {IDS_ENTER_HIBERNATE, "正在进入休眠模式。\r\n"},
    {IDS_SHUTTING_DOWN, "正在关机\r\n"},
    {IDS_AUTO_EXEC_COUNT, "(将在 %2d 秒后自动执行)"},
    {IDS_WAIT_OTHER_RUNNING, "(正在等待另一个运行中的 Tarvo...)"},
    {IDS_FINACT_UNKNOWN, "没有名为 %s 的结束操作。\r\n结束操作: %s (FALSE: 无)"},
};
// The count follows the array automatically (total bytes divided by one entry's bytes). It is
// extern for the same reason as the table: without it, a namespace-scope const would not be
// visible to other files.
extern const size_t kResTableZhSize = sizeof kResTableZh / sizeof kResTableZh[0];

}  // namespace tvc
