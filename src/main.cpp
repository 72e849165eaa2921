#include "app.h"

int main(int argc, char** argv) { return velmor::run(argc, argv); }
