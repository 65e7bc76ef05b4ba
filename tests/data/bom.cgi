print "BOM";
