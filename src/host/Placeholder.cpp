// Replaced as the host library grows.
namespace qvhost {}
