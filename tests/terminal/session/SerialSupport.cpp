// The helpers of the serial link tests (running tests again as an ordinary user among them),
// built into this test program too.
#include "terminal/serial/SerialTestSupport.cpp"
