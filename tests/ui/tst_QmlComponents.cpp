/*
 * Runs the QmlComponents Qt Quick test suite with a default setup.
 */
#include "ui/UiTestSupport.h"

int main(int argc, char **argv)
{
    tarn::test::QuickTestSetup setup;
    // The test run's result becomes the process exit code.
    return tarn::test::runQuickTests(argc, argv, "QmlComponents", QUICK_TEST_SOURCE_DIR, setup);
}
