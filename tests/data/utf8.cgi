#!/usr/bin/perl
print "Привет, мир\n";
