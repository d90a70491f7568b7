# Reads Prometheus text from standard input with prometheus_client's own parser and prints one
# line per sample: family name, family type, sample name, labels, value.
import sys

from prometheus_client.parser import text_string_to_metric_families

for family in text_string_to_metric_families(sys.stdin.read()):
    for sample in family.samples:
        labels = ",".join("%s=%s" % item for item in sorted(sample.labels.items()))
        print(family.name, family.type, sample.name, labels or "-", repr(sample.value))
