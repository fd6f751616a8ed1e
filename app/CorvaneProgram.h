// The program's order of work: start the library, make and run the main window, stop the library.
// Returns the exit code: 0 after a normal end, 1 when the library could not start or the window
// framework failed (each is shown before the program ends).
#pragma once

int CorvaneMain(int argc, char** argv);
