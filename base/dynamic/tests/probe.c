/* linked into the test program, so the process exports these */
int kestrow_test_answer(void)
{
    return 1;
}
int kestrow_test_probe(void)
{
    return 7;
}
