/* a loadable library whose own answer differs from the process's */
int kestrow_test_answer(void)
{
    return 2;
}

/* which answer this library sees: its own only under deep binding */
int kestrow_test_alpha(void)
{
    return kestrow_test_answer();
}
