@echo off
rem Removes what install-service.cmd set up: stops and deletes the service
rem "Velmora" and removes its firewall rule. The folder with velmora.exe,
rem the log files and camera.key stays as it is. Running it again is
rem harmless.
setlocal
set "SERVICE=Velmora"
set "RULE=Velmora HTTP (TCP 8080)"

rem Administrator rights: fltmc needs them, and so does net session (the one
rem of the two that wine has; it fails where the Server service is off).
fltmc >nul 2>&1
if not errorlevel 1 goto admin
net session >nul 2>&1
if errorlevel 1 goto not_admin
:admin

sc query "%SERVICE%" >nul 2>&1
if errorlevel 1 goto no_service
call :state
if "%STATE%"=="STOPPED" goto delete
echo Stopping the service "%SERVICE%"
sc stop "%SERVICE%" >nul
set /a TRIES=0
:wait
call :state
if "%STATE%"=="STOPPED" goto delete
set /a TRIES+=1
if %TRIES% geq 30 goto failed_stop
ping -n 2 127.0.0.1 >nul
goto wait

:delete
echo Deleting the service "%SERVICE%"
sc delete "%SERVICE%" >nul
if errorlevel 1 goto failed_delete
rem Gone once nothing holds it open any more (such as the Services window).
set /a TRIES=0
:wait_deleted
sc query "%SERVICE%" >nul 2>&1
if errorlevel 1 goto firewall
set /a TRIES+=1
if %TRIES% geq 15 goto still_there
ping -n 2 127.0.0.1 >nul
goto wait_deleted
:no_service
echo The service "%SERVICE%" is not installed.

:firewall
netsh advfirewall firewall show rule name="%RULE%" >nul 2>&1
if errorlevel 1 goto done
echo Removing the firewall rule for TCP port 8080
netsh advfirewall firewall delete rule name="%RULE%" >nul
if errorlevel 1 goto failed_firewall
:done
echo Done: the service "%SERVICE%" is removed.
exit /b 0

:not_admin
echo Please run this script as administrator: right-click it and choose
echo "Run as administrator", or start it from an administrator command prompt.
exit /b 1
:failed_stop
echo Failed: the service did not stop within half a minute.
exit /b 1
:failed_delete
echo Failed: the service could not be deleted, error %ERRORLEVEL%.
exit /b 1
:still_there
echo Failed: the service is marked for deletion but still there. Close the
echo Services window and the Event Viewer, then run this script again.
exit /b 1
:failed_firewall
echo Failed: the firewall rule could not be removed, error %ERRORLEVEL%.
exit /b 1

rem Sets STATE to the service's state word (RUNNING, STOPPED, ...), or to
rem nothing when there is no such service.
:state
set "STATE="
for /f "tokens=1,4" %%a in ('sc query "%SERVICE%"') do if "%%a"=="STATE" set "STATE=%%b"
exit /b 0
