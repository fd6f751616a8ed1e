// The program's order of work: start the library, make and run the main window, stop the library.
// Returns the exit code: 0 after a normal end, 1 when there is no display, the library could not
// start or the window framework failed (each is shown, or without a display written to the
// standard error, before the program ends).
#pragma once

int CorvaneMain(int argc, char** argv);
