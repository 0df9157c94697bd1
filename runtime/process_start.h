#pragma once
// What must hold before anything else of the program runs; main calls
// krel_start_process first.
//
// Descriptors 0, 1 and 2: a program started with one of them closed (`vellmora >&-`,
// as some launchers, cron jobs and scripts start programs) would hand that number to
// the first file or socket it opens, often the X connection, and the log, which writes
// to descriptor 1, would write its lines into it. So each of them that is closed is
// opened on /dev/null (standard input for reading, the others for writing), without
// close-on-exec, so that programs started later find them open too.
//
// SIGXFSZ: under a file size limit (ulimit -f) a write past the limit would end the
// process at once, without a word, with a half-written file behind. The signal is
// ignored, so that such a write fails with EFBIG as on a full disk: the saves, the
// downloads and the log treat it as the failed write it is (kept, retried, told).
// Programs the client starts get the default disposition back (runtime/browser.cpp).

// Called once, first thing in main, on the only thread.
void krel_start_process();
