// Boost.URL is used header-only; its implementation is compiled here, once for the program.
#include <boost/url/src.hpp>
