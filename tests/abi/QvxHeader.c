/* The ABI header on its own, as C11 without extensions; twice, for its include guard. */
#include <quorvane/qvx.h>
#include <quorvane/qvx.h>
