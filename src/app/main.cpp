// graytest: loads a 32-bit BMP, times 100 gray conversions and shows the result.
#include <cstdio>
#include <cstring>

#include "bmp/bmp_reader.h"
#include "gray/gray_benchmark.h"
#include "rt/cpu.h"
#include "rt/rt.h"
#include "rt/texts.h"
#include "ui/ui.h"

namespace {

// The whole run; its result is the exit status.
int run(int argc, char** argv) {
  if (!cpu_features().sse3) {
    print_text(stderr, "%s", text_no_sse3);
    return -1;
  }

  char path[path_buffer_size] = "";
  if (argc >= 2) {
    const std::size_t length = std::strlen(argv[1]);
    if (length >= sizeof path) {
      print_text(stderr, "%s", text_path_too_long);
      return -1;
    }
    std::memcpy(path, argv[1], length + 1);
  } else {
    choose_bmp_file(path);  // a cancel leaves the path empty: the open fails
  }

  std::FILE* stream = open_for_reading(path);
  if (!stream) {
    print_text(stderr, "%s", text_open_failed);
    return -1;
  }

  char base_name[base_name_buffer_size];
  char extension[extension_buffer_size];
  char name[path_buffer_size];
  split_path(path, base_name, extension);
  std::strcpy(name, base_name);
  std::strcat(name, extension);
  print_text(stdout, text_name_line, name);

  bmp::BITMAPFILEHEADER header;
  if (!load_bitmap(stream, &header)) {
    std::fclose(stream);
    return -1;
  }
  std::fclose(stream);
  print_text(stdout, text_size_line, g_bitmap_info->biWidth, g_bitmap_info->biHeight);

  unsigned char* input = nullptr;
  unsigned char* output = nullptr;
  if (!run_gray_benchmark(&input, &output)) {
    release_bitmap();
    return -1;
  }

  const display_window window = create_display_window(g_bitmap_info);
  run_event_loop(window);

  release_bitmap();
  aligned_free16(input);
  aligned_free16(output);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  prepare_streams();
  begin_console_keys();
  const int status = run(argc, argv);
  end_console_keys();
  return status;
}
