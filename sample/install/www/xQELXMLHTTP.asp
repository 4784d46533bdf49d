<%
  ' Pages post a whole request document here and get the answer document back.
  Set oxQEL = Server.CreateObject("xQELXMLHTTPServer.xQELAdapter")
  oxQEL.XML_Execute
%>
