/* Triples its argument, so a caller can check that both argument and result pass through a
   binding. */
int kestrow_test_beta(int value)
{
    return value * 3;
}
