// The program that precompiles GoogleTest for the test programs (see the top CMakeLists.txt).
int main() { return 0; }
