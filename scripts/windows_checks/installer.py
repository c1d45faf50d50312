"""The installer under Wine."""

CHECKS = []
