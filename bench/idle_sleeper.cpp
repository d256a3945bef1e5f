// The baseline of the idle benchmark: a process that does nothing but
// sleep for the given number of seconds (default 120).
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 120;
  std::this_thread::sleep_for(std::chrono::seconds(seconds > 0 ? seconds : 120));
  return 0;
}
