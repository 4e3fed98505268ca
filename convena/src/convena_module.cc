// The convena shared library is assembled from its component libraries; this unit only gives
// the module a home of its own. Exported entry points live with the components that own them.
namespace ovroom {
namespace {
[[maybe_unused]] const char kModuleName[] = "convena";
}  // namespace
}  // namespace ovroom
