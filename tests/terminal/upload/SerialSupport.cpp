// The pseudo-terminal and simulator helpers of the serial link tests, built into this test
// program too.
#include "terminal/serial/SerialTestSupport.cpp"
