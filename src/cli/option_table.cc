/*
 * Holds the table of options the command line accepts and copies the values read into an Options.
 * Both functions are tied by the option names: each accessor call must use a name from the table
 * and the accessor of its kind, or it throws. A new run option therefore needs an entry in the
 * table and a line in optionsFromFlags.
 */
#include "cli/option_table.h"

#include <cstdint>
#include <string>

namespace imgfill::cli {

const std::vector<FlagDefinition>& optionTable() {
  // Built once, on the first call, so the returned reference stays valid until the process exits.
  // Defaults spell out their types so that the variant takes the alternative that `kind` calls
  // for.
  static const std::vector<FlagDefinition> table = {
      {"in", FlagKind::Text, "输入的 .docx 文件路径", std::string()},
      {"out", FlagKind::Text, "输出的 .docx 文件路径（可选）", std::string()},
      {"docs", FlagKind::Text, "输出文档及图片缓存所在目录", std::string("docs")},
      {"threads", FlagKind::Int, "下载图片使用的并发线程数（默认使用 CPU 核心数）", std::int64_t{0}},
      {"workers", FlagKind::Int, "与 -threads 相同，兼容旧参数", std::int64_t{0}},
      {"max-page-frac", FlagKind::Float, "图片最大宽度占 A4 短边的比例（0 < 值 <= 1）", 0.75},
      {"retry", FlagKind::Int, "单张图片的最大下载重试次数（>=1）", std::int64_t{3}},
      {"keep-placeholder", FlagKind::Bool, "下载失败时是否保留原始占位符文本", false},
      {"fit", FlagKind::Bool, "按图片自身分辨率确定大小，并缩小到所在位置（页面版心、分栏或表格单元格）以内", false},
      {"deep-scan", FlagKind::Bool, "在表格、文本框、超链接、页眉页脚和脚注中查找占位符，并识别跨多个文本段的占位符", false},
      {"embed-linked", FlagKind::Bool, "将文档中仅链接而未保存的图片（包括 INCLUDEPICTURE 域）下载并嵌入文档", false},
      {"convert", FlagKind::Bool, "将 WebP、BMP、TIFF 图片转换为 PNG，并按 EXIF 方向摆正 JPEG 照片", false},
      {"pictures", FlagKind::Text, "本地图片所在目录（可选）：相对路径和 file: 链接从此目录读取图片，不会读取目录以外的文件", std::string()},
      // Not run options: the command line acts on them itself.
      {"report", FlagKind::Text, "运行结束时写入 JSON 报告的文件路径（可选）", std::string()},
      {"version", FlagKind::Bool, "显示版本号并退出", false},
  };
  return table;
}

Options optionsFromFlags(const FlagValues& values) {
  Options opts;
  opts.InputPath = values.text("in");
  opts.OutputPath = values.text("out");
  opts.DocsDir = values.text("docs");
  const std::int64_t threads = values.integer("threads");
  const std::int64_t workers = values.integer("workers");
  // With -threads 4 -workers 8 the result is 4, with -threads 0 -workers 8 it is 8, and with
  // -threads -2 alone it is -2.
  opts.Threads = threads > 0 ? threads : (workers > 0 ? workers : threads);
  opts.MaxPageFraction = values.number("max-page-frac");
  opts.RetryCount = values.integer("retry");
  opts.KeepPlaceholder = values.flag("keep-placeholder");
  opts.Fit = values.flag("fit");
  // Tells an explicit 0.75 from the default 0.75, which the number alone cannot.
  opts.MaxPageFractionGiven = values.given("max-page-frac");
  opts.DeepScan = values.flag("deep-scan");
  opts.Convert = values.flag("convert");
  opts.PicturesDir = values.text("pictures");
  opts.EmbedLinked = values.flag("embed-linked");
  return opts;
}

}  // namespace imgfill::cli
