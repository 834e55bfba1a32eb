/* Holds Wine's desktop open for the whole test run. Without a user the
   desktop closes a second after each program; the next program then starts
   a new desktop process, which inherits that program's pipes and keeps the
   test waiting for their end. Usage: keep_desktop.exe READY_FILE */
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
  GetDesktopWindow(); /* connects to the desktop, starting it if need be */
  if (argc > 1) {
    FILE* ready = fopen(argv[1], "w");
    if (ready) fclose(ready);
  }
  Sleep(INFINITE); /* ended by wineserver -k */
  return 0;
}
