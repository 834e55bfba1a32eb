// Every text of the program, in one place: the console's, the window's title
// and the open dialog's. The source is UTF-8; the Windows build turns these
// literals into their CP932 bytes (-fexec-charset).
#pragma once

// Driver.
inline constexpr char text_name_line[] = "ファイル名 = [%s]\n";
inline constexpr char text_size_line[] = "ビットマップサイズ= %d x %d\n";
inline constexpr char text_open_failed[] = "エラー：ファイルのオープンに失敗.\n";
inline constexpr char text_path_too_long[] = "エラー：パスが長すぎる.\n";
inline constexpr char text_no_sse3[] = "エラー：このCPUはSSE3に対応していない.\n";

// BMP reader.
inline constexpr char text_read_failed[] = "エラー：ファイル読み込み.\n";
inline constexpr char text_not_bmp[] = "エラー：BMPフォーマットでは無い.\n";
inline constexpr char text_not_32bit[] = "エラー：32ビット ビットッマプではない.\n";
inline constexpr char text_width_not_4[] = "エラー：幅が4 バイトの整数倍でない.\n";
inline constexpr char text_size_zero[] = "エラー：幅または高さが0.\n";
inline constexpr char text_width_negative[] = "エラー：幅が負の値.\n";
inline constexpr char text_image_too_large[] = "エラー：画像サイズが大きすぎる.\n";
inline constexpr char text_bad_pixel_offset[] = "エラー：画素データの位置が不正.\n";
inline constexpr char text_pixels_outside[] = "エラー：画素データがファイルに収まらない.\n";

// Shared by the reader and the benchmark.
inline constexpr char text_out_of_memory[] = "エラー：メモリの確保に失敗.\n";

// Benchmark. The Windows runtime spells the unsigned 64-bit conversion %I64u.
#ifdef _WIN32
inline constexpr char text_counter_line[] = "counter= %I64u\n";
#else
inline constexpr char text_counter_line[] = "counter= %llu\n";
#endif

// Event loop.
inline constexpr char text_key_prompt[] = "Enterキーを押せば終わります...";

// Display window.
inline constexpr char text_window_title[] = "表示ウィンドウ";

// Open dialog. Windows takes its filter as one block: the name shown, zero,
// the pattern, zero, and the zero of an empty name that ends the list (the
// literal adds that one).
#ifdef _WIN32
inline constexpr char text_open_filter[] = "BMPファイル(*.bmp)\0*.bmp\0";
#else  // the GTK dialog's title, buttons and filter
inline constexpr char text_dialog_title[] = "開く";
inline constexpr char text_dialog_cancel[] = "キャンセル(_C)";
inline constexpr char text_dialog_open[] = "開く(_O)";
inline constexpr char text_filter_name[] = "BMPファイル(*.bmp)";
#endif
