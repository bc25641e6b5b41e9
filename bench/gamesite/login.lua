-- wrk: logins of the benchmark's account, each a form POST.
wrk.method = "POST"
wrk.body = "name=benchplayer&password=bench-password-1"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
