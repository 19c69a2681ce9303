// Boost.JSON's compiled parts, built into cfxhost from the library's headers.
#include <boost/json/src.hpp>
