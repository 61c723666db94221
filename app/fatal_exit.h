// Ends the run after the logger has started: stops the logger, so that every
// line handed to it is written, and exits with code -1.
#pragma once

[[noreturn]] void FatalExit();
