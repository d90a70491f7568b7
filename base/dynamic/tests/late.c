/* loaded into the process only while a test runs */
int kestrow_test_late(void)
{
    return 42;
}
