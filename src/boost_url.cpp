// Boost.URL is used header-only; its compiled part lives in this one unit.
#include <boost/url/src.hpp>
