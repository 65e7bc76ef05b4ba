#!/usr/bin/perl
print "Привет  №";
