// What the run tests write into documents and expect on the console.
#pragma once

#include <string>

namespace imgfill {

inline std::string placeholder(const std::string& link) { return "[图:" + link + "]"; }

// The lines on stdout of a filled document: the queue, the count of pictures
// obtained and where the output went.
inline std::string filledLines(int total, int ok, const std::string& shown) {
  return "Image download queue: " + std::to_string(total) + "\n成功下载的图片数量/总数量：" + std::to_string(ok) +
         "/" + std::to_string(total) + "\n输出文件相对路径：" + shown + "\n";
}

}  // namespace imgfill
