// Keeps the platform library non-empty while its interfaces land.
extern "C" int kzplatform_version() { return 1; }
