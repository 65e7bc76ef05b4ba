# Another user's web server on a port of 127.0.0.1: prints its port, then the head of every
# request it receives, and answers 404. Run by tst_preview_server as nobody.
use strict; use IO::Socket::INET; $| = 1;
my $s = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => 0, Listen => 50, ReuseAddr => 1) or die "$!";
print $s->sockport, "\n";
while (my $c = $s->accept) {
    my $head = '';
    while (my $l = <$c>) { last if $l =~ /^\r?\n$/; $head .= $l }
    print "REQUEST $head";
    print $c "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    close $c;
}
